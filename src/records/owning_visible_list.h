// The mechanics shared by the project list and the archive register: every record in
// stored order (owning), and the visible ones (non-owning) in the order in which they
// became visible. A record is in the visible list exactly when its Visible() is true,
// as long as only this list changes visibility.
//
// T has Visible(), Checked() and SetChecked(bool), and befriends this template, which
// alone writes its FVisible.
//
// Every change of the visible order is told to the listeners (list_listener.h); the
// list does not own them.
//
// Thread: belongs to the thread that owns the records; nothing here locks.
#pragma once

#include "records/list_listener.h"

#include <algorithm>
#include <memory>
#include <vector>

template <typename T> class TOwningVisibleList
{
  public:
    TOwningVisibleList() = default;
    TOwningVisibleList(const TOwningVisibleList &) = delete;
    TOwningVisibleList &operator=(const TOwningVisibleList &) = delete;
    ~TOwningVisibleList() { Clear(); }

    int Count() const { return int(FList.size()); }
    int VisibleCount() const { return int(FVisibleList.size()); }
    int CheckedCount() const
    {
        return int(std::count_if(FList.begin(), FList.end(),
                                 [](const auto &Item) { return Item->Checked(); }));
    }
    int CheckedVisibleCount() const
    {
        return int(std::count_if(FVisibleList.begin(), FVisibleList.end(),
                                 [](const T *Item) { return Item->Checked(); }));
    }
    // Precondition: 0 <= I < Count() (VisibleCount()).
    T *At(int I) const { return FList.at(size_t(I)).get(); }
    T *VisibleAt(int I) const { return FVisibleList.at(size_t(I)); }
    const std::vector<std::unique_ptr<T>> &Items() const { return FList; }
    const std::vector<T *> &VisibleItems() const { return FVisibleList; }

    // Stored and visible position, -1 when Item is not there.
    int IndexOf(const T *Item) const
    {
        for (size_t I = 0; I < FList.size(); ++I)
            if (FList[I].get() == Item)
                return int(I);
        return -1;
    }
    int VisibleIndexOf(const T *Item) const
    {
        const auto It = std::find(FVisibleList.begin(), FVisibleList.end(), Item);
        return It == FVisibleList.end() ? -1 : int(It - FVisibleList.begin());
    }

    void AddListener(TListListener *Listener) { FListeners.push_back(Listener); }
    void RemoveListener(TListListener *Listener)
    {
        FListeners.erase(std::remove(FListeners.begin(), FListeners.end(), Listener),
                         FListeners.end());
    }

    // Tells the listeners that Item's fields changed (nothing when it is hidden).
    void NotifyChanged(const T *Item)
    {
        const int Row = VisibleIndexOf(Item);
        if (Row >= 0)
            Notify(&TListListener::RowsChanged, Row, Row);
    }

    // While a scope lives, row notifications are held back; the outermost scope tells
    // the listeners AboutToReset at its start and Reset at its end. For changes of many
    // rows at once (loading, a new filter), where a view rebuilds faster than it follows.
    class TResetScope
    {
      public:
        explicit TResetScope(TOwningVisibleList &List) : FList(List)
        {
            if (FList.FResetDepth++ == 0)
                for (TListListener *L : FList.FListeners)
                    L->AboutToReset();
        }
        ~TResetScope()
        {
            if (--FList.FResetDepth == 0)
                for (TListListener *L : FList.FListeners)
                    L->Reset();
        }
        TResetScope(const TResetScope &) = delete;
        TResetScope &operator=(const TResetScope &) = delete;

      private:
        TOwningVisibleList &FList;
    };

    // Takes ownership; appends to the stored list, and to the visible list when Item
    // is visible. Returns the stored index, or -1 (nothing added) for null.
    int Add(std::unique_ptr<T> Item)
    {
        if (!Item)
            return -1;
        T *Added = Item.get();
        FList.push_back(std::move(Item));
        if (Added->Visible())
            AppendVisible(Added);
        return Count() - 1;
    }

    // When Item is in the list: NewItem takes its stored place (and its visible place,
    // or the end of the visible list, when NewItem is visible), Item is freed, NewItem
    // is moved from, and the result is true. Otherwise nothing changes.
    bool Replace(T *Item, std::unique_ptr<T> &NewItem)
    {
        const int Index = IndexOf(Item);
        if (Index < 0 || !NewItem)
            return false;
        T *New = NewItem.get();
        const auto VisibleIt = std::find(FVisibleList.begin(), FVisibleList.end(), Item);
        if (VisibleIt != FVisibleList.end()) {
            const int Row = int(VisibleIt - FVisibleList.begin());
            if (New->Visible()) {
                *VisibleIt = New;
                FList[size_t(Index)] = std::move(NewItem); // frees Item
                Notify(&TListListener::RowsChanged, Row, Row);
                return true;
            }
            EraseVisibleRows(Row, Row);
        } else if (New->Visible()) {
            AppendVisible(New);
        }
        FList[size_t(Index)] = std::move(NewItem); // frees Item
        return true;
    }

    // Removes and frees Item; nothing when it is not in the list.
    void Remove(T *Item)
    {
        const int Index = IndexOf(Item);
        if (Index < 0)
            return;
        RemoveVisible(Item);
        FList.erase(FList.begin() + Index);
    }

    // Removes and frees every record that is both visible and checked, in one pass
    // over each list so that pruning a large list stays linear.
    // Listeners hear one removal per run of adjacent rows, from the last row up.
    void RemoveCheckedVisible()
    {
        const auto Doomed = [](const T *Item) { return Item->Visible() && Item->Checked(); };
        if (FListeners.empty() || FResetDepth > 0) {
            FVisibleList.erase(std::remove_if(FVisibleList.begin(), FVisibleList.end(), Doomed),
                               FVisibleList.end());
        } else {
            for (int Last = VisibleCount() - 1; Last >= 0; --Last) {
                if (!Doomed(FVisibleList[size_t(Last)]))
                    continue;
                int First = Last;
                while (First > 0 && Doomed(FVisibleList[size_t(First - 1)]))
                    --First;
                EraseVisibleRows(First, Last);
                Last = First;
            }
        }
        FList.erase(std::remove_if(FList.begin(), FList.end(),
                                   [&](const auto &Item) { return Doomed(Item.get()); }),
                    FList.end());
    }

    // Moves Item to the stored position of ToItem, and likewise in the visible list
    // when both are visible at different places.
    void Move(T *Item, T *ToItem)
    {
        const int From = IndexOf(Item);
        const int To = IndexOf(ToItem);
        if (From < 0 || To < 0 || From == To)
            return;
        MoveItem(FList, From, To);
        if (!Item->Visible())
            return;
        const int VisibleFrom = VisibleIndexOf(Item);
        const int VisibleTo = VisibleIndexOf(ToItem);
        if (VisibleFrom >= 0 && VisibleTo >= 0 && VisibleFrom != VisibleTo) {
            Notify(&TListListener::RowAboutToBeMoved, VisibleFrom, VisibleTo);
            MoveItem(FVisibleList, VisibleFrom, VisibleTo);
            Notify(&TListListener::RowMoved, VisibleFrom, VisibleTo);
        }
    }

    // Showing appends Item to the visible order; hiding takes it out and unchecks it;
    // nothing when null or unchanged. Item must be in the list: that is not checked
    // here, so that re-filtering the whole list stays linear.
    void SetVisibility(T *Item, bool Visible)
    {
        if (!Item || Item->FVisible == Visible)
            return;
        Item->FVisible = Visible;
        if (Visible) {
            AppendVisible(Item);
        } else {
            RemoveVisible(Item);
            Item->SetChecked(false);
        }
    }

    void SetVisibleChecked(bool Checked)
    {
        for (T *Item : FVisibleList)
            Item->SetChecked(Checked);
        NotifyAllChanged();
    }

    // Every visible row may show new field values.
    void NotifyAllChanged()
    {
        if (!FVisibleList.empty())
            Notify(&TListListener::RowsChanged, 0, VisibleCount() - 1);
    }

    // Exchanges the records (and the visible order) with Other's; each list keeps its
    // listeners, which hear a reset.
    void Swap(TOwningVisibleList &Other)
    {
        TResetScope Mine(*this), Theirs(Other);
        FList.swap(Other.FList);
        FVisibleList.swap(Other.FVisibleList);
    }

    // The visible list first, so that it never points at a freed record.
    void Clear()
    {
        TResetScope Reset(*this);
        FVisibleList.clear();
        FList.clear();
    }

  private:
    template <typename... A> void Notify(void (TListListener::*Call)(A...), A... Args)
    {
        if (FResetDepth > 0)
            return;
        for (TListListener *L : FListeners)
            (L->*Call)(Args...);
    }

    void AppendVisible(T *Item)
    {
        const int Row = VisibleCount();
        Notify(&TListListener::RowsAboutToBeInserted, Row, Row);
        FVisibleList.push_back(Item);
        Notify(&TListListener::RowsInserted, Row, Row);
    }

    void EraseVisibleRows(int First, int Last)
    {
        Notify(&TListListener::RowsAboutToBeRemoved, First, Last);
        FVisibleList.erase(FVisibleList.begin() + First, FVisibleList.begin() + Last + 1);
        Notify(&TListListener::RowsRemoved, First, Last);
    }

    void RemoveVisible(T *Item)
    {
        const int Row = VisibleIndexOf(Item);
        if (Row >= 0)
            EraseVisibleRows(Row, Row);
    }

    // Takes the item at From out and puts it in at To, so that it lands before the item
    // that held To when moving up and after it when moving down.
    template <typename V> static void MoveItem(V &Vector, int From, int To)
    {
        auto Moved = std::move(Vector[size_t(From)]);
        Vector.erase(Vector.begin() + From);
        Vector.insert(Vector.begin() + To, std::move(Moved));
    }

    std::vector<std::unique_ptr<T>> FList;
    std::vector<T *> FVisibleList;
    std::vector<TListListener *> FListeners;
    int FResetDepth = 0;
};
